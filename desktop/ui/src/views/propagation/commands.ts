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

export interface PropagationCommands {
  propagationArea(req: AreaRequest): Promise<AreaPoint[]>;
}

export function createPropagationCommands(transport: Transport): PropagationCommands {
  const inv = createInvoke(transport);
  return {
    propagationArea: (req) => inv("run_propagation_area", { req }),
  };
}
