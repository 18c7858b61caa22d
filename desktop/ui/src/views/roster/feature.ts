import type { Feature, PartTypes } from "../../app/feature";
import { RosterView } from ".";
import { cleanGrid } from "./roster";
import { WantedPill } from "./WantedPill";

export interface RosterActions {
  /** The operator's grid for a station; a running contact with it takes it too. */
  setDxGrid(call: string, text: string): void;
}

export const ROSTER: Feature<object, object, object, object, RosterActions> = {
  view: { id: "roster", label: "Call Roster", component: RosterView, rail: true, popout: "roster" },
  strips: { now: WantedPill },
  actions: ({ store }) => ({
    setDxGrid(call, text) {
      const grid = cleanGrid(text);
      store.set((s) => {
        const old = s.heard[call] ?? { call, grid: null, snr: -99, freq: 0, slot_ms: 0, count: 0, cq: false };
        const qso = s.qso && s.qso.dx === call ? { ...s.qso, dxGrid: grid } : s.qso;
        return { heard: { ...s.heard, [call]: { ...old, grid } }, qso };
      });
    },
  }),
};

declare module "../../app/joined" {
  interface Parts {
    roster: PartTypes<typeof ROSTER>;
  }
}
