// Event listeners of one name, called in turn: one that throws is reported and the rest still run.

export type Listener<T = unknown> = (payload: T) => void;
export type ListenerFailure = (event: string, err: unknown) => void;

export const reportToConsole: ListenerFailure = (event, err) => console.error(`WYR listener of "${event}" failed`, err);

export function callListeners(
  event: string,
  listeners: Iterable<Listener> | undefined,
  payload: unknown,
  onFailure: ListenerFailure,
): void {
  for (const fn of [...(listeners ?? [])]) {
    try {
      fn(payload);
    } catch (err) {
      onFailure(event, err);
    }
  }
}
