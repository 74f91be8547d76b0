// The sorrpsf module is its subsystems; the entry point and the resource
// accessor come from the static libraries and the generated resource table.
