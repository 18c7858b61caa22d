// The frame's part and every feature's, joined: the store's state, the commands, the settings
// document's members, the events, the actions, the start-up hooks, the views and the strip widgets.
// The one module that reads the registry; the store, the frame and the features never import it,
// so every import points from here down.

import { createElement, Fragment, type ComponentType } from "react";
import { FEATURES } from "../views/registry";
import type { ActionContext, EventContext, Feature, FrameParts, PartTypes, SettingsSections, StartContext } from "./feature";
import { FRAME } from "./framePart";
import type { Transport } from "./call";
import type { EventPayloadMap } from "../generated/contract";
import type { AppState, Commands, EventHandlers, FeatureActions, Parts, Settings } from "./joined";
import type { SettingsPanels } from "./settingsDialog";

// The joined types are what the parts declare of themselves; every part of the list declares
// itself, and no other part does.
type Part = typeof FRAME | (typeof FEATURES)[number];
type Same<X, Y> = (<T>() => T extends X ? 1 : 2) extends <T>() => T extends Y ? 1 : 2 ? true : false;
const _declared: Same<Parts[keyof Parts], PartTypes<Part>> = true;

// The parts seen through their common shape, for the joins below.
type AnyPart = Feature<object, object, object, Partial<EventPayloadMap>, object>;
const parts = () => [FRAME, ...FEATURES] as readonly AnyPart[];

function joined<T>(join: (all: readonly AnyPart[]) => T): () => T {
  let value: T | undefined;
  return () => (value ??= join(parts()));
}

/** The store's state before start-up, on the settings document's defaults. */
export function initialState(nowMs: number, settings: Settings): AppState {
  return Object.assign({}, ...parts().map((p) => p.slice?.initial(nowMs, settings) ?? {})) as AppState;
}

/** The fields the main window sends to its pop-out windows. */
export const mirroredFields = joined((all) => all.flatMap((p) => p.slice?.mirrored ?? []) as (keyof AppState)[]);

export function createCommands(transport: Transport): Commands {
  return Object.assign({}, ...parts().map((p) => p.commands?.(transport) ?? {})) as Commands;
}

export const settingsSections = joined((all) => Object.assign({}, ...all.map((p) => p.settings ?? {})) as SettingsSections<Settings>);

/** The settings dialog's panels of each section, in the parts' order: several parts may fill one
 *  section (the display holds the frame's colours and the waterfall's). */
const settingsPanels = joined((all): SettingsPanels => {
  const bySection = new Map<keyof SettingsPanels, ComponentType[]>();
  for (const part of all) {
    for (const [section, panel] of Object.entries(part.settingsPanels ?? {}) as [keyof SettingsPanels, ComponentType][]) {
      bySection.set(section, [...(bySection.get(section) ?? []), panel]);
    }
  }
  const joinedPanels: SettingsPanels = {};
  for (const [section, panels] of bySection) {
    joinedPanels[section] = panels.length === 1 ? panels[0] : () => createElement(Fragment, null, ...panels.map((P, i) => createElement(P, { key: i })));
  }
  return joinedPanels;
});

/** The store's handler of each event the parts keep in the store. */
export function createEventHandlers(ctx: EventContext): EventHandlers {
  return Object.assign({}, ...parts().map((p) => p.events?.(ctx) ?? {})) as EventHandlers;
}

export function createFeatureActions(ctx: ActionContext): FeatureActions {
  return Object.assign({}, ...parts().map((p) => p.actions?.(ctx) ?? {})) as FeatureActions;
}

/** The actions a pop-out hands to the main window. */
export const featureMirrorActions = joined((all): readonly string[] => all.flatMap((p) => p.mirrorActions ?? []));

/** Each feature's start-up step, in the registry's order. */
export async function startFeatures(ctx: StartContext): Promise<void> {
  for (const part of parts()) await part.start?.(ctx);
}

/** Each feature's last start-up step, once the events are heard. */
export async function finishFeatures(ctx: StartContext): Promise<void> {
  for (const part of parts()) await part.started?.(ctx);
}

export const frameParts = joined((all): FrameParts => {
  const views = all.flatMap((p) => (p.view ? [p.view] : []));
  return {
    railViews: views.filter((v) => v.rail),
    viewIds: views.map((v) => v.id),
    viewEntry: (id) => views.find((v) => v.id === id) ?? views[0],
    popoutPanel: (name) =>
      views.find((v) => v.popout === name)?.component ?? all.map((p) => p.popouts?.[name]).find(Boolean) ?? null,
    strips: (place) => all.flatMap((p) => p.strips?.[place] ?? []),
    settingsPanels: settingsPanels(),
  };
});
