// Reads a large ADIF text away from the page's thread, so a big linked log never holds up
// the waterfall and the decodes.
import { parseAdif } from "./adif";

self.onmessage = (e: MessageEvent<string>) => {
  postMessage(parseAdif(e.data));
};
