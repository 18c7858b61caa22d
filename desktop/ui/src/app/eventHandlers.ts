// What the store keeps of each back-end event. The receive and transmit features refine their
// own handlers; until then the frame keeps the plain facts its strips show.

import type { Actions } from "./actions";
import type { EventHandlers } from "./events";
import type { AppStore } from "./store";

const HISTORY_KEPT = 200;
const DECODES_KEPT = 1000;

export function createEventHandlers(store: AppStore, actions: Actions, onCloseRequested: () => void): EventHandlers {
  const ignore = () => undefined;
  return {
    "wf-rows": ignore,
    level: (level) => store.set({ level }),
    decode: (d) => store.set((s) => ({ decodes: [d, ...s.decodes].slice(0, DECODES_KEPT) })),
    slot: (p) => store.set({ currentSlotMs: p.slot_ms }),
    "slot-decoding": () => store.set({ decoding: true }),
    "slot-done": (p) =>
      store.set((s) => ({
        decoding: false,
        lastSlot: { slot: p.slot, count: p.count, elapsed_ms: p.elapsed_ms },
        history: [...s.history, p.count].slice(-HISTORY_KEPT),
      })),
    "rx-state": (rx) => store.set({ rx, ...(rx.state !== "running" ? { decoding: false } : {}) }),
    "rig-status": (rig) => store.set({ rig }),
    "tx-state": (tx) => {
      store.set({ tx });
      if (tx.state === "error") actions.toast("error", `Transmit failed: ${String(tx.detail ?? "")}`);
    },
    "udp-reply": ignore,
    "udp-halt": ignore,
    "wyrapp-state": (wyrapp) => store.set({ wyrapp }),
    "wyrapp-cmd": ignore,
    "wyrapp-halt": ignore,
    "wyrapp-log": ignore,
    "udp-in-status": (status) => store.set((s) => ({ udp: { ...s.udp, status } })),
    "udp-in-logged": ignore,
    "udp-in-state": (state) => store.set((s) => ({ udp: { ...s.udp, ...state } })),
    "udp-in-clear": () => store.set({ udp: {} }),
    "time-sync": (timeSync) => store.set({ timeSync }),
    "close-requested": onCloseRequested,
  };
}
