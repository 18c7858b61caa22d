import { Room } from "../Room";

export function StatsView() {
  return <Room id="stats" title="Statistics" />;
}
