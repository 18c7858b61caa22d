import { Room } from "../Room";

export function AwardsView() {
  return <Room id="awards" title="Awards" later="Awards will track your progress toward DXCC, WAS, WAZ, grid and other awards from your log" />;
}
