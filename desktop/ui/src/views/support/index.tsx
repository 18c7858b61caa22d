import { Room } from "../Room";

export function SupportView() {
  return <Room id="support" title="Support" />;
}
