import { Room } from "../Room";

export function PhoneView() {
  return <Room id="app" title="WYR Remote" later="WYR Remote will pair your phone so you can watch the band and answer calls from it" />;
}
