// The page's joined types: the store's state, the commands, the settings document's members, the
// events and the actions of the frame and every feature. Each part adds its own types to `Parts`
// (`declare module`), so the modules below the features name the whole without importing the
// registry that lists the parts.

/** Each part's types, by the part's name (see `PartTypes` in feature.ts). */
// eslint-disable-next-line @typescript-eslint/no-empty-object-type -- the parts fill it in
export interface Parts {}

type Intersection<U> = (U extends unknown ? (x: U) => void : never) extends (x: infer I) => void ? I : never;
type Joined<K extends "state" | "commands" | "settings" | "events" | "actions"> = Intersection<{ [P in keyof Parts]: Parts[P] extends Record<K, infer T> ? T : never }[keyof Parts]>;

export type AppState = Joined<"state">;
export type Commands = Joined<"commands">;
export type Settings = Joined<"settings">;
export type EventPayloads = Joined<"events">;
export type FeatureActions = Joined<"actions">;

/** Handlers of the events a part keeps in the store; events left out are followed by its views. */
export type EventHandlerTable<E> = { [K in keyof E]?: (payload: E[K]) => void };

export type EventHandlers = EventHandlerTable<EventPayloads>;
