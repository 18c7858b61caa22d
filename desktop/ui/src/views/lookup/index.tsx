import { Room } from "../Room";

export function LookupView() {
  return <Room id="lookup" title="Call search" />;
}
