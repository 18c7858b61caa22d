// The place a view's feature fills; until it does, the view stands empty with its name.
export function Room({ id, title }: { id: string; title: string }) {
  return (
    <section className="room" data-view={id} aria-label={title}>
      <p className="room-empty">{title}</p>
    </section>
  );
}
