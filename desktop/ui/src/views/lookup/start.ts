import type { StartContext } from "../../app/feature";

export const SOLAR_MS = 30 * 60_000;

// The solar figures, asked again every half hour.
export function startServices({ bridge, store, quietly, every }: StartContext): void {
  const solar = async () => {
    const answer = await quietly("svc_solar", () => bridge.svcSolar());
    if (answer) store.set({ solar: answer });
  };
  void solar();
  every(SOLAR_MS, () => void solar());
}
