// The page's ADIF reader for texts of any size: a large one is read in a worker, a small one
// (or one where no worker can start) at once.
import { parseAdif, type AdifQso } from "./adif";

/** Above this many characters a text is read in a worker. */
export const WORKER_CHARS = 256 * 1024;

export function parseAdifAside(text: string): Promise<AdifQso[]> {
  if (text.length < WORKER_CHARS || typeof Worker === "undefined") return Promise.resolve(parseAdif(text));
  return new Promise((resolve) => {
    let worker: Worker;
    try {
      worker = new Worker(new URL("./adifWorker.ts", import.meta.url), { type: "module" });
    } catch {
      resolve(parseAdif(text));
      return;
    }
    worker.onmessage = (e: MessageEvent<AdifQso[]>) => {
      worker.terminate();
      resolve(e.data);
    };
    worker.onerror = () => {
      worker.terminate();
      resolve(parseAdif(text));
    };
    worker.postMessage(text);
  });
}
