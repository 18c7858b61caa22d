// The health view's system figures.

import { createInvoke, type Transport } from "../../app/call";

export interface SysStats {
  cpu: number;
  mem_used: number;
  mem_total: number;
  app_cpu: number;
  app_mem: number;
}

export interface HealthCommands {
  sysStats(): Promise<SysStats>;
}

export function createHealthCommands(transport: Transport): HealthCommands {
  const inv = createInvoke(transport);
  return {
    sysStats: () => inv("sys_stats"),
  };
}
