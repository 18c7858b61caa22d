import type { Empty, Feature } from "../../app/feature";
import { FreqsView } from ".";
import { FREQS_SETTINGS, type FreqsSettings } from "./settings";

export const FREQS: Feature<Empty, Empty, FreqsSettings> = {
  view: { id: "freqs", label: "Frequencies", component: FreqsView, rail: true },
  settings: FREQS_SETTINGS,
};
