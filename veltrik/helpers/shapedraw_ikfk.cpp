// The IK/FK indicator: the letters FK while the chain that drives the node is in FK (blend at most 0.5), IK otherwise,
// each letter a closed outline in unit coordinates. Its offset line always runs to the centre.
#include "helpers/shapedraw_internal.h"

namespace ShapeBuild {

namespace {

constexpr Point3 kLetterF[10] = {
    {-0.18792f, 0.481519f, 0.0f},   {-0.827918f, 0.481519f, 0.0f},  {-0.827918f, 0.126669f, 0.0f},
    {-0.278745f, 0.126669f, 0.0f},  {-0.278745f, -0.0232975f, 0.0f}, {-0.827918f, -0.0232975f, 0.0f},
    {-0.827918f, -0.631612f, 0.0f}, {-0.996895f, -0.631612f, 0.0f}, {-0.996895f, 0.631486f, 0.0f},
    {-0.18792f, 0.631486f, 0.0f}};

constexpr Point3 kLetterKOfFK[12] = {
    {0.99293f, -0.631612f, 0.0f},  {0.775043f, -0.631612f, 0.0f}, {0.301946f, -0.0691719f, 0.0f},
    {0.175379f, -0.203231f, 0.0f}, {0.175379f, -0.631612f, 0.0f}, {0.0064023f, -0.631612f, 0.0f},
    {0.0064023f, 0.631486f, 0.0f}, {0.175379f, 0.631486f, 0.0f},  {0.175379f, -0.0260697f, 0.0f},
    {0.788413f, 0.631486f, 0.0f},  {0.992802f, 0.631486f, 0.0f},  {0.42914f, 0.0376925f, 0.0f}};

constexpr Point3 kLetterI[4] = {
    {-0.460974f, -0.631612f, 0.0f}, {-0.632833f, -0.631612f, 0.0f}, {-0.632833f, 0.631486f, 0.0f},
    {-0.460974f, 0.631486f, 0.0f}};

constexpr Point3 kLetterKOfIK[12] = {
    {0.787544f, -0.631612f, 0.0f},  {0.569657f, -0.631612f, 0.0f},  {0.0713415f, -0.0691719f, 0.0f},
    {-0.0552258f, -0.203231f, 0.0f}, {-0.0552258f, -0.631612f, 0.0f}, {-0.224202f, -0.631612f, 0.0f},
    {-0.224202f, 0.631486f, 0.0f},  {-0.0552258f, 0.631486f, 0.0f},  {-0.0552258f, -0.0260697f, 0.0f},
    {0.557809f, 0.631486f, 0.0f},   {0.762197f, 0.631486f, 0.0f},    {0.198536f, 0.0376925f, 0.0f}};

}  // namespace

void BuildIKFK(const ControlShapeParams& p, bool showFK, ControlShapeGeometry& g)
{
    if (showFK) {
        AddScaledTable(g, kLetterF, 10, p.size, true);
        AddScaledTable(g, kLetterKOfFK, 12, p.size, true);
    } else {
        AddScaledTable(g, kLetterI, 4, p.size, true);
        AddScaledTable(g, kLetterKOfIK, 12, p.size, true);
    }
    g.offsetToCentre = true;
}

}  // namespace ShapeBuild
