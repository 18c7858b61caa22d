import { Room } from "../Room";

export function OperateView() {
  return <Room id="operate" title="Operate" />;
}
