// The roster of the store's stations heard, rebuilt whenever they or the worked picture change,
// and every 5 s so that ages and the age limit move on without decodes.
import { useMemo } from "react";
import { useApp } from "../../frame/pageContext";
import { useNow } from "../../frame/useNow";
import { rosterEntries, type RosterEntry, type RosterOptions } from "./roster";

const TICK_MS = 5000;

export function useRoster(options: Pick<RosterOptions, "maxAgeS" | "cqOnly" | "neededOnly">): RosterEntry[] {
  const heard = useApp((s) => s.heard);
  const worked = useApp((s) => s.worked);
  const dxccBands = useApp((s) => s.dxccBands);
  const workedGrids = useApp((s) => s.workedGrids);
  const scope = useApp((s) => s.settings.reporting.dxcc_scope);
  const band = useApp((s) => s.settings.band.name);
  const stationGrid = useApp((s) => s.settings.station.grid.trim().toUpperCase());
  const offset = useApp((s) => s.clockOffset);
  const tick = useNow(TICK_MS);
  const { maxAgeS, cqOnly, neededOnly } = options;
  return useMemo(
    () =>
      rosterEntries(heard, Date.now() + offset, {
        maxAgeS,
        cqOnly,
        neededOnly,
        stationGrid,
        context: { worked, dxccBands, workedGrids, scope, band },
      }),
    // The tick makes the ages move on.
    [heard, worked, dxccBands, workedGrids, scope, band, stationGrid, offset, tick, maxAgeS, cqOnly, neededOnly], // eslint-disable-line react-hooks/exhaustive-deps
  );
}
