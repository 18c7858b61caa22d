import { Room } from "../Room";

export function LinkView() {
  return <Room id="link" title="WYR-Link" />;
}
