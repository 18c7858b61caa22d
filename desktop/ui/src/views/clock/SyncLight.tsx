// The "Sync" light of the top strip: green while the clock is corrected, amber while asking, and a
// short flash at each finished check (red when it failed).
import { useEffect, useRef, useState } from "react";
import { useApp } from "../../frame/pageContext";
import type { TimeSyncStatus } from "./commands";
import { checkFlash, lightColour, lightTooltip, type Flash } from "./status";

const FLASH_MS = 1200;

/** The flash of the latest check; none for the status the light first shows. */
function useCheckFlash(s: TimeSyncStatus | null): Flash {
  const [flash, setFlash] = useState<Flash>(null);
  const seen = useRef<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  const checks = s ? `${s.checks_ok}/${s.checks_failed}` : null;
  const kind = s ? checkFlash(s) : null;
  const on = Boolean(s?.enabled);

  useEffect(() => () => clearTimeout(timer.current), []);
  useEffect(() => {
    if (checks === null) return;
    const before = seen.current;
    seen.current = checks;
    if (before === null || before === checks || !on) return;
    setFlash(kind);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setFlash(null), FLASH_MS);
  }, [checks, kind, on]);
  return flash;
}

export function SyncLight() {
  const sync = useApp((s) => s.timeSync);
  const flash = useCheckFlash(sync);
  if (!sync?.enabled) return null;
  return (
    <span className="sync-light" title={lightTooltip(sync)} data-testid="sync-light">
      <span className="sync-dot" data-colour={lightColour(sync, flash)} data-flash={flash ?? undefined} />
      Sync
    </span>
  );
}
