import { useEffect, useState } from "react";
import { invoke } from "./bridge";

type Link = { state: "waiting" } | { state: "alive"; restarts: number } | { state: "failed"; text: string };

// The frame's first sign of life: the back end answers the heartbeat with its restart count.
export function App() {
  const [link, setLink] = useState<Link>({ state: "waiting" });

  useEffect(() => {
    let current = true;
    invoke<number>("ui_alive").then(
      (restarts) => current && setLink({ state: "alive", restarts }),
      (err: Error) => current && setLink({ state: "failed", text: err.message }),
    );
    return () => {
      current = false;
    };
  }, []);

  return (
    <main style={{ fontFamily: "system-ui, sans-serif", padding: "2rem" }}>
      <h1>WYR Decoder</h1>
      <p data-testid="ui-alive" data-state={link.state}>
        {link.state === "waiting" && "Connecting to the program…"}
        {link.state === "alive" && `Connected to the program. Screen restarts: ${link.restarts}`}
        {link.state === "failed" && `No connection to the program: ${link.text}`}
      </p>
    </main>
  );
}
