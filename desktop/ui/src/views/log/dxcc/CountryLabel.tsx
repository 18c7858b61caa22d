// A country as the lists show it: its small flag, then its name, cut to the space.
import { useEffect, useState } from "react";
import { useApp } from "../../../frame/pageContext";
import { flagOf, flagsLoaded, loadFlags } from "./flags";
import "./country.css";

function useFlags(): boolean {
  const [loaded, setLoaded] = useState(flagsLoaded);
  useEffect(() => {
    if (loaded) return;
    let live = true;
    loadFlags().then(
      () => live && setLoaded(true),
      () => undefined, // no pictures: the names still show
    );
    return () => {
      live = false;
    };
  }, [loaded]);
  return loaded;
}

export function CountryLabel({ name }: { name: string | null | undefined }) {
  const lowPower = useApp((s) => s.settings.display.low_power);
  useFlags();
  const flag = lowPower ? null : flagOf(name);
  return (
    <span className="country-label" title={name ?? undefined}>
      {!lowPower && (flag ? <img className="country-flag" src={flag} alt="" width={18} height={12} /> : <span className="country-flag" />)}
      <span className="country-name">{name ?? ""}</span>
    </span>
  );
}
