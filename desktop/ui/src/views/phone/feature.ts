import { lazy } from "react";
import type { Feature, PartTypes } from "../../app/feature";
import { createPhoneCommands, type PhoneCommands, type PhoneEvents, type WyrAppSnapshot } from "./commands";
import { DEFAULT_SNAPSHOT } from "./commands";
import { createPhoneLink, type PhoneLinkActions } from "./phoneLink";
import { PHONE_SETTINGS, type PhoneSettings } from "./settings";

// Loaded on first use: the pairing code's encoder comes with it.
const PhoneView = lazy(() => import(".").then((m) => ({ default: m.PhoneView })));

export interface PhoneState {
  /** The main window's own: pop-outs do not show the phone link. */
  wyrapp: WyrAppSnapshot;
  /** The station of the contact a phone's Call started: its transmissions go out marked as the
   *  phone's, which the back end sends only while the phone's arming runs. */
  phoneCall: string | null;
}

export const PHONE: Feature<PhoneState, PhoneCommands, PhoneSettings, PhoneEvents, PhoneLinkActions> = {
  view: { id: "app", label: "WYR Remote", component: PhoneView, rail: true },
  slice: { initial: () => ({ wyrapp: DEFAULT_SNAPSHOT, phoneCall: null }), mirrored: [] },
  commands: createPhoneCommands,
  settings: PHONE_SETTINGS,
  events: ({ store, actions }) => ({
    "wyrapp-state": (wyrapp) => store.set({ wyrapp }),
    "wyrapp-cmd": (cmd) => actions.runPhoneCommand(cmd),
    // The phone asks to stop transmitting.
    "wyrapp-halt": () => actions.haltTx(),
    "wyrapp-log": (text) => actions.phoneLinkLog(typeof text === "string" ? text : JSON.stringify(text)),
  }),
  actions: (ctx) => createPhoneLink(ctx),
  start: ({ actions, every }) => actions.startPhoneLink({ every }),
};

declare module "../../app/joined" {
  interface Parts {
    phone: PartTypes<typeof PHONE>;
  }
}
