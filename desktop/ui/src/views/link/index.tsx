import { Room } from "../Room";

export function LinkView() {
  return <Room id="link" title="WYR-Link" later="WYR-Link will carry data between two stations over the air" />;
}
