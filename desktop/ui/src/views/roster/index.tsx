import { Room } from "../Room";

export function RosterView() {
  return <Room id="roster" title="Call Roster" />;
}
