// Around the whole page: a rendering failure is logged, shown, and reloaded 4 s later.
import { Component, type ErrorInfo, type ReactNode } from "react";
import type { Log } from "../app/feature";

const RELOAD_AFTER_MS = 4000;

interface Props {
  log: Log;
  /** The guarded reload. */
  reload: () => boolean;
  children: ReactNode;
}

const firstLines = (text: string | undefined | null, n: number) =>
  (text ?? "")
    .split("\n")
    .map((l) => l.trim())
    .filter(Boolean)
    .slice(0, n);

export class ErrorBoundary extends Component<Props, { text: string | null }> {
  state = { text: null as string | null };
  private timer: ReturnType<typeof setTimeout> | null = null;

  static getDerivedStateFromError(error: unknown) {
    const text = error instanceof Error ? [error.message, ...firstLines(error.stack, 4)].join("\n") : String(error);
    return { text };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    const message = error instanceof Error ? error.message : String(error);
    console.error("WYR screen error", error);
    this.props.log("error", `screen error, reloading in 4 s: ${message} | ${firstLines(info.componentStack, 4).join(" ")}`);
    this.timer = setTimeout(() => this.props.reload(), RELOAD_AFTER_MS);
  }

  componentWillUnmount() {
    if (this.timer !== null) clearTimeout(this.timer);
  }

  render() {
    if (this.state.text === null) return this.props.children;
    return (
      <div className="screen-error">
        <h1>The screen hit a problem and is restarting…</h1>
        <pre>{this.state.text}</pre>
        <button type="button" onClick={() => window.location.reload()}>
          Reload now
        </button>
      </div>
    );
  }
}
