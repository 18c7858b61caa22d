import type { Feature, PartTypes } from "../../app/feature";
import { OperateView } from ".";
import { BandActivity } from "./DecodeTables";
import { createReceiveCommands, type ReceiveCommands } from "./receiveCommands";
import { RECEIVE_SETTINGS_PANELS } from "./ReceiveSettingsPanels";
import { OPERATE_SETTINGS, type OperateSettings } from "./settings";
import {
  initialOperateState,
  OPERATE_MIRRORED,
  operateActions,
  operateEventHandlers,
  type OperateActions,
  type OperateEvents,
  type OperateState,
} from "./slice";
import { startedOperate, startOperate } from "./start";
import { createTransmitCommands, type TransmitCommands } from "./transmitCommands";

export const OPERATE: Feature<OperateState, ReceiveCommands & TransmitCommands, OperateSettings, OperateEvents, OperateActions> = {
  view: { id: "operate", label: "Operate", component: OperateView, rail: true },
  slice: { initial: initialOperateState, mirrored: OPERATE_MIRRORED },
  commands: (transport) => ({ ...createReceiveCommands(transport), ...createTransmitCommands(transport) }),
  settings: OPERATE_SETTINGS,
  settingsPanels: RECEIVE_SETTINGS_PANELS,
  popouts: { activity: BandActivity },
  events: operateEventHandlers,
  actions: operateActions,
  mirrorActions: ["selectCall", "clearDecodes", "toggleReception", "setSourceMode"],
  start: startOperate,
  started: startedOperate,
};

declare module "../../app/joined" {
  interface Parts {
    operate: PartTypes<typeof OPERATE>;
  }
}
