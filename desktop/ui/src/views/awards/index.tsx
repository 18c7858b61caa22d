import { Room } from "../Room";

export function AwardsView() {
  return <Room id="awards" title="Awards" />;
}
