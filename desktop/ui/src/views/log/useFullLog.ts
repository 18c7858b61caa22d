// The full log's page as the back end lists it: asked 150 ms after the last change, an answer
// overtaken by a newer request dropped, a failure leaving the rows as they were.
import { useEffect, useRef, useState } from "react";
import type { AppBridge } from "../../app/feature";
import { PAGE_SIZE, rowFromDto, serverSort, type LogRow, type Sort } from "./logList";

const SETTLE_MS = 150;

export interface FullLogRequest {
  on: boolean;
  search: string;
  page: number;
  sort: Sort;
  /** Anything else that should read the page again (a reload, a new contact). */
  again: string;
}

export function useFullLog(bridge: AppBridge, r: FullLogRequest): { rows: LogRow[]; total: number } {
  const [answer, setAnswer] = useState<{ rows: LogRow[]; total: number }>({ rows: [], total: 0 });
  const latest = useRef(0);
  useEffect(() => {
    if (!r.on) return;
    const id = ++latest.current;
    const timer = setTimeout(() => {
      bridge.qsoList(r.search.trim(), PAGE_SIZE, r.page * PAGE_SIZE, serverSort(r.sort.key), r.sort.down).then(
        (page) => {
          if (id === latest.current) setAnswer({ rows: page.rows.map(rowFromDto), total: page.total });
        },
        () => undefined,
      );
    }, SETTLE_MS);
    return () => clearTimeout(timer);
  }, [bridge, r.on, r.search, r.page, r.sort.key, r.sort.down, r.again]);
  return answer;
}
