import { Room } from "../Room";

export function FreqsView() {
  return <Room id="freqs" title="Frequencies" />;
}
