/*
 * Gives a capture its colour band and decides separately whether it fills the form in, so a
 * title-only capture can be amber_usable and still leave the form empty.
 */
#include "band.h"

namespace kestrova::cloud_context {

Shown shown_as(const PatientContext& ctx)
{
    const bool title_only = ctx.source == QLatin1String("title");
    Shown s;
    // The first match wins: a usable capture at 0.9 is blue, at 0.89 amber.
    if (ctx.name.isEmpty()) s.band = Band::none;
    else if (!ctx.usable()) s.band = Band::amber_not_usable;
    else if (ctx.confidence >= BLUE_CONFIDENCE && !title_only) s.band = Band::blue;
    else s.band = Band::amber_usable;
    s.prefill = ctx.usable() && !title_only;
    return s;
}

QString band_name(Band band)
{
    switch (band) {
    case Band::blue: return QStringLiteral("blue");
    case Band::amber_usable: return QStringLiteral("amber-usable");
    case Band::amber_not_usable: return QStringLiteral("amber-not-usable");
    case Band::none: return QStringLiteral("none");
    }
    return {};
}

}  // namespace kestrova::cloud_context
