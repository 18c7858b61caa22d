import type { Feature, PartTypes } from "../../app/feature";
import { PhoneView } from ".";
import { createPhoneCommands, type PhoneCommands, type PhoneEvents, type WyrAppSnapshot } from "./commands";
import { PHONE_SETTINGS, type PhoneSettings } from "./settings";

export interface PhoneState {
  /** The main window's own: pop-outs do not show the phone link. */
  wyrapp: WyrAppSnapshot | null;
}

export const PHONE: Feature<PhoneState, PhoneCommands, PhoneSettings, PhoneEvents> = {
  view: { id: "app", label: "WYR Remote", component: PhoneView, rail: true },
  slice: { initial: () => ({ wyrapp: null }), mirrored: [] },
  commands: createPhoneCommands,
  settings: PHONE_SETTINGS,
  events: ({ store, actions }) => {
    const ignore = () => undefined;
    return {
      "wyrapp-state": (wyrapp) => store.set({ wyrapp }),
      "wyrapp-cmd": ignore,
      // The phone asks to stop transmitting.
      "wyrapp-halt": () => actions.haltTx(),
      "wyrapp-log": ignore,
    };
  },
};

declare module "../../app/joined" {
  interface Parts {
    phone: PartTypes<typeof PHONE>;
  }
}
