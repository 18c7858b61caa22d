import { Room } from "../Room";

export function PropagationView() {
  return <Room id="propagation" title="Propagation" />;
}
