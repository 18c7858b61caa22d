import type { Empty, Feature, PartTypes, StartContext } from "../../app/feature";
import type { ReceiveEvents } from "../operate/receiveCommands";
import type { TransmitEvents } from "../operate/transmitCommands";
import { createTransmitActions, type TransmitActions } from "./actions";
import { BandButtons, ContestBandRow, MatchRadioButton } from "./BandButtons";
import { QsoSettingsPanel } from "./QsoSettingsPanel";
import { RadioSettingsPanel } from "./RadioSettingsPanel";
import { startFeeds } from "./feeds";
import { initialTransmitState, TRANSMIT_MIRRORED, type TransmitState } from "./slice";
import "./transmit.css";

// The rig connects by itself at start-up when the settings ask for it, quietly.
async function connectAtStart({ store, actions }: StartContext): Promise<void> {
  const radio = store.get().settings.radio;
  if (radio.connection !== "none" && radio.auto_connect) await actions.connectRig(true);
}

export const TRANSMIT: Feature<TransmitState, Empty, Empty, TransmitEvents & Pick<ReceiveEvents, "udp-in-logged">, TransmitActions> = {
  slice: { initial: initialTransmitState, mirrored: TRANSMIT_MIRRORED },
  strips: { now: BandButtons, row: ContestBandRow, line: MatchRadioButton },
  settingsPanels: { radio: RadioSettingsPanel, qso: QsoSettingsPanel },
  events: ({ store, actions }) => ({
    "tx-state": (tx) => actions.txStateChanged(tx),
    "rig-status": (rig) => actions.rigStatusChanged(rig),
    "udp-in-logged": (q) => {
      if (store.get().settings.input.udp_import_qsos) actions.logPeerContact(q);
    },
  }),
  actions: createTransmitActions,
  mirrorActions: [
    "callStation",
    "callCq",
    "clearAndCq",
    "sendMessage",
    "haltTx",
    "setArmed",
    "autoTxOff",
    "setDxGrid",
    "dropWaiter",
    "promoteWaiter",
    "setBand",
    "setMode",
    "matchRadio",
    "tune",
    "findClearFrequency",
    "setRxFreq",
    "setTxFreq",
    "connectRig",
    "disconnectRig",
    "testPtt",
    "exportRadioLog",
    // The main window keeps the log: a pop-out's contact is written there.
    "logQso",
  ],
  start: startFeeds,
  started: connectAtStart,
};

declare module "../../app/joined" {
  interface Parts {
    transmit: PartTypes<typeof TRANSMIT>;
  }
}
