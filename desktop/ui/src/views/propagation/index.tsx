import { Room } from "../Room";

export function PropagationView() {
  return <Room id="propagation" title="Propagation" later="Propagation will show which bands are open to where, from the solar data and a propagation model" />;
}
