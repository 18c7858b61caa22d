// The page's parts for every component below the frame.
import { createContext, useContext } from "react";
import type { Page } from "../app/page";
import { useStore } from "../app/store";
import type { AppState } from "../app/store";

export const PageContext = createContext<Page | null>(null);

export function usePage(): Page {
  const page = useContext(PageContext);
  if (!page) throw new Error("usePage outside the frame");
  return page;
}

/** One part of the page's store; the component re-renders when it changes. */
export function useApp<T>(select: (state: AppState) => T): T {
  return useStore(usePage().store, select);
}
