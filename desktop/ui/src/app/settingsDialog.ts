// The settings dialog's sections, in the dialog's order. A feature hands the frame the panel of
// each section whose fields it reads (its feature.ts); a section no feature fills yet says what it
// will hold.

import type { ComponentType } from "react";

export const SETTINGS_DIALOG_SECTIONS = [
  { id: "station", label: "Station", later: "Your callsign, grid, name, location and power will be set here" },
  { id: "input", label: "UDP in (receive)", later: "Receiving from JTDX, WSJT-X or MSHV over UDP will be set up here" },
  { id: "audio", label: "Audio", later: "The sound cards for receiving and sending, the channel and the recordings will be chosen here" },
  { id: "radio", label: "Radio & PTT", later: "The rig connection, the PTT line, split and the transmit level will be set up here" },
  { id: "clock", label: "Program clock", later: "The time server and how often the clock is checked will be chosen here" },
  { id: "decoder", label: "Decoder", later: "The decoder's depth, frequency range and passes will be set here" },
  { id: "performance", label: "Performance", later: "How much of the processor the decoder may use will be set here" },
  { id: "qso", label: "QSO & sequencing", later: "Automatic sequencing, the final message and the rules for answering callers will be set here" },
  { id: "reporting", label: "Logging & UDP out", later: "The log files and the UDP messages to other programs will be set up here" },
  { id: "services", label: "Online services", later: "The QRZ, LoTW, eQSL and QSLMaster accounts will be entered here" },
  { id: "cluster", label: "DX cluster", later: "The DX-cluster nodes and their automatic connection will be set up here" },
  { id: "display", label: "Display", later: "The colour scheme and how the dial is shown will be chosen here" },
  { id: "alerts", label: "Alerts", later: "The sounds, spoken alerts and desktop notices will be chosen here" },
  { id: "propagation", label: "Propagation", later: "The prediction engine and the map's grid will be chosen here" },
  { id: "advanced", label: "Advanced & about", later: "The usage statistics switch and the program's version will be shown here" },
] as const;

export type DialogSectionId = (typeof SETTINGS_DIALOG_SECTIONS)[number]["id"];

export const FIRST_DIALOG_SECTION: DialogSectionId = "station";

/** The panels a feature brings to the dialog, by section. */
export type SettingsPanels = Partial<Record<DialogSectionId, ComponentType>>;

export function isDialogSection(id: string): id is DialogSectionId {
  return SETTINGS_DIALOG_SECTIONS.some((s) => s.id === id);
}

/** The line a section shows until a feature fills it. */
export function notYetText(section: (typeof SETTINGS_DIALOG_SECTIONS)[number]): string {
  return `${section.later}; this is not in this version yet.`;
}
