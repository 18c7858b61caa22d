import { Room } from "../Room";

export function LogView() {
  return <Room id="log" title="Log" later="The log will list every contact you make, with search, editing and ADIF and contest exports" />;
}
