import { Room } from "../Room";

export function LogView() {
  return <Room id="log" title="Log" />;
}
