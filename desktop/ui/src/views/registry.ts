// The features, in the rail's order; each lives in its own folder. A new feature is a folder and
// one line here.
import type { ComponentType } from "react";
import type { ViewEntry } from "../app/feature";
import type { PopoutName } from "../app/popouts";
import { ALERTS } from "./alerts/feature";
import { PHONE } from "./app/feature";
import { AWARDS } from "./awards/feature";
import { CLOCK } from "./clock/feature";
import { CLUSTER } from "./cluster/feature";
import { FREQS } from "./freqs/feature";
import { HEALTH } from "./health/feature";
import { LINK } from "./link/feature";
import { LOG } from "./log/feature";
import { LOOKUP } from "./lookup/feature";
import { MAP } from "./map/feature";
import { OPERATE } from "./operate/feature";
import { PROPAGATION } from "./propagation/feature";
import { REMOTE } from "./remote/feature";
import { ROSTER } from "./roster/feature";
import { STATS } from "./stats/feature";
import { SUPPORT } from "./support/feature";
import { TRANSMIT } from "./transmit/feature";

export const FEATURES = [
  OPERATE,
  TRANSMIT,
  ROSTER,
  LOOKUP,
  HEALTH,
  MAP,
  CLUSTER,
  PROPAGATION,
  REMOTE,
  PHONE,
  LINK,
  FREQS,
  LOG,
  AWARDS,
  STATS,
  SUPPORT,
  CLOCK,
  ALERTS,
] as const;

export const VIEWS: readonly ViewEntry[] = FEATURES.flatMap((f) => (f.view ? [f.view] : []));
export const VIEW_IDS: readonly string[] = VIEWS.map((v) => v.id);
export const RAIL_VIEWS = VIEWS.filter((v) => v.rail);

export function viewEntry(id: string): ViewEntry {
  return VIEWS.find((v) => v.id === id) ?? VIEWS[0];
}

/** The panel a pop-out window shows: the view it comes from, a feature's panel, or an empty room of its own. */
export function popoutPanel(name: PopoutName): ComponentType | null {
  const view = VIEWS.find((v) => v.popout === name)?.component;
  const panel = FEATURES.map((f) => ("popouts" in f ? f.popouts?.[name] : undefined)).find(Boolean);
  return view ?? panel ?? null;
}
