// The back end's events as the store receives them: one listener per event that a part keeps in
// the store, each handing the payload to its handler.

import type { Commands, EventHandlers } from "./joined";
import type { Transport } from "./call";

const ignore = () => {};

/**
 * Registers the store's listeners. A close request is first reported to the back end as
 * the dialog being open, so that it waits for the user; only once that listener exists is
 * the front end declared ready, since until then the back end closes the window by itself.
 */
export function subscribeEvents(
  transport: Transport,
  calls: Pick<Commands, "closeDialogState" | "frontendReady">,
  handlers: EventHandlers,
): () => void {
  const stops = Object.entries(handlers).map(([event, handler]) =>
    transport.listen(event, (payload) => {
      if (event === "close-requested") calls.closeDialogState(true).catch(ignore);
      (handler as (p: unknown) => void)(payload);
    }),
  );
  calls.frontendReady().catch(ignore);
  return () => {
    for (const stop of stops.splice(0)) stop();
  };
}
