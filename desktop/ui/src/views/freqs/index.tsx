import { Room } from "../Room";

export function FreqsView() {
  return <Room id="freqs" title="Frequencies" later="Frequencies will hold the dial frequency of each band for FT8 and FT4, for you to change" />;
}
