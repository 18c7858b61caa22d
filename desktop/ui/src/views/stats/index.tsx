import { Room } from "../Room";

export function StatsView() {
  return <Room id="stats" title="Statistics" later="Statistics will show your contacts by band, mode, country and hour" />;
}
