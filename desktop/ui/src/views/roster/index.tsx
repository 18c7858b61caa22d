import { Room } from "../Room";

export function RosterView() {
  return <Room id="roster" title="Call Roster" later="The call roster will list the stations heard with what each would add to your log" />;
}
