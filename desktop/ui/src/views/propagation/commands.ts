// The propagation view's prediction over an area.

import { createInvoke, type Transport } from "../../app/call";

export interface AreaRequest {
  my_lat: number;
  my_lon: number;
  my_call: string;
  freq_mhz: number;
  month: number;
  hour_utc: number;
  ssn: number;
  grid_size?: number;
}

export interface AreaPoint {
  lat: number;
  lon: number;
  rel: number;
  snrxx: number;
}

/** The points and the engine program that computed them ("voacapl", "wyr-muf" or the one the settings name). */
export interface AreaPrediction {
  engine: string;
  points: AreaPoint[];
}

export interface PropagationCommands {
  /** `engine`: the program Settings > Propagation names, if any. */
  propagationArea(req: AreaRequest, engine?: string): Promise<AreaPrediction>;
}

export function createPropagationCommands(transport: Transport): PropagationCommands {
  const inv = createInvoke(transport);
  return {
    propagationArea: (req, engine) => inv("run_propagation_area", engine ? { req, engine } : { req }),
  };
}
