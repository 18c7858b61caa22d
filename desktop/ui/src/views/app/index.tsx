import { Room } from "../Room";

export function AppView() {
  return <Room id="app" title="WYR Remote" />;
}
