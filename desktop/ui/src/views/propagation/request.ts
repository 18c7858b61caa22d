// The prediction the "Generate map" button asks for, from the station, the view's choices and
// Settings > Propagation.

import type { AreaRequest } from "./commands";
import type { PropagationSettings } from "./settings";

export interface MapChoice {
  position: readonly [number, number];
  call: string;
  bandKhz: number;
  /** 1 to 12, UTC. */
  month: number;
  hour: number;
  sunspots: number | null;
}

export function areaRequest(choice: MapChoice, settings: PropagationSettings): AreaRequest {
  const req: AreaRequest = {
    my_lat: choice.position[0],
    my_lon: choice.position[1],
    my_call: choice.call || "MYCALL",
    freq_mhz: choice.bandKhz / 1000,
    month: choice.month,
    hour_utc: choice.hour,
    ssn: choice.sunspots ?? 100,
  };
  // Without a chosen size the engine's own default holds.
  if (settings.grid_size > 0) req.grid_size = settings.grid_size;
  return req;
}

/** The program the settings name, or undefined to let the program look for one. */
export function namedEngine(settings: PropagationSettings): string | undefined {
  return settings.engine.trim() || undefined;
}
