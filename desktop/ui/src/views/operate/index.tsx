import { Room } from "../Room";

export function OperateView() {
  return <Room id="operate" title="Operate" later="The operating view will hold the waterfall, the decodes and the QSO in progress" />;
}
