import { Room } from "../Room";

export function SupportView() {
  return <Room id="support" title="Support" later="Support will let you send a question or a problem report with the program's log and read the answers" />;
}
