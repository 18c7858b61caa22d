import { DemoBanner, NotConnectedPanel } from "../frame/ConnectionNotice";
import { ErrorBoundary } from "../frame/ErrorBoundary";
import { Frame } from "../frame/Frame";
import { PageContext, type Page } from "../frame/pageContext";
import { PopoutWindow } from "../frame/PopoutWindow";
import { RemotePage } from "../views/remote/RemotePage";

// The page: a pop-out's panel or the main window's frame, inside the error boundary.
export function App({ page }: { page: Page }) {
  return (
    <ErrorBoundary log={page.log} reload={page.reload}>
      <PageContext.Provider value={page}>
        <DemoBanner />
        {page.kind.remote ? <RemotePage /> : page.kind.popout !== null ? <PopoutWindow name={page.kind.popout} /> : <Frame />}
        <NotConnectedPanel />
      </PageContext.Provider>
    </ErrorBoundary>
  );
}
