import type { Empty, Feature, PartTypes } from "../../app/feature";
import { lazy } from "react";
import { FREQS_SETTINGS, type FreqsSettings } from "./settings";

const FrequenciesView = lazy(() => import(".").then((m) => ({ default: m.FreqsView })));

export const FREQS: Feature<Empty, Empty, FreqsSettings> = {
  view: { id: "freqs", label: "Frequencies", component: FrequenciesView, rail: true },
  settings: FREQS_SETTINGS,
};

declare module "../../app/joined" {
  interface Parts {
    freqs: PartTypes<typeof FREQS>;
  }
}
