import { Room } from "../Room";

export function LookupView() {
  return <Room id="lookup" title="Call search" later="Call search will look up a callsign's name, location and QSL details" />;
}
